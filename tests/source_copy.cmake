# copy_sources(<sources> <destination>): the copy made to hold what the sources hold: every
# top-level entry except version control and build trees (any directory holding a
# CMakeCache.txt, which covers the first build wherever it lies) and the folder the copy goes
# into. A copy that is there already is brought up to date: a file is copied only when its time
# differs (file(COPY) keeps the source's time, so a build of the copy compiles again what changed
# and only that), and a file the sources no longer have is removed.
function(copy_sources source destination)
  get_filename_component(scratch "${destination}" DIRECTORY)
  file(MAKE_DIRECTORY "${destination}")
  file(GLOB entries RELATIVE "${source}" "${source}/*" "${source}/.*")
  foreach(entry IN LISTS entries)
    set(path "${source}/${entry}")
    cmake_path(IS_PREFIX path "${scratch}" NORMALIZE holds_scratch)
    if(entry STREQUAL ".git" OR EXISTS "${source}/${entry}/CMakeCache.txt" OR holds_scratch)
      continue()
    endif()
    file(COPY "${source}/${entry}" DESTINATION "${destination}")
  endforeach()
  file(GLOB_RECURSE copied LIST_DIRECTORIES false RELATIVE "${destination}" "${destination}/*")
  foreach(file IN LISTS copied)
    if(NOT EXISTS "${source}/${file}")
      file(REMOVE "${destination}/${file}")
    endif()
  endforeach()
endfunction()

# configure_copy(<copy> <build>): configures the copy as the first build was (TOOLCHAIN_FILE,
# taken from the copy when it belongs to the sources, BUILD_TYPE, MAKE_PROGRAM), once: a build
# of it configures again by itself when a CMake file changed.
function(configure_copy copy build)
  if(EXISTS "${build}/CMakeCache.txt")
    return()
  endif()
  set(args -S "${copy}" -B "${build}" -G Ninja)
  if(TOOLCHAIN_FILE)
    file(REAL_PATH "${TOOLCHAIN_FILE}" toolchain)
    cmake_path(IS_PREFIX SOURCE_DIR "${toolchain}" NORMALIZE inside)
    if(inside)
      file(RELATIVE_PATH toolchain "${SOURCE_DIR}" "${toolchain}")
      set(toolchain "${copy}/${toolchain}")
    endif()
    list(APPEND args "-DCMAKE_TOOLCHAIN_FILE=${toolchain}")
  endif()
  if(BUILD_TYPE)
    list(APPEND args "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}")
  endif()
  if(MAKE_PROGRAM)
    list(APPEND args "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} ${args} RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(failed)
    message(FATAL_ERROR "configuring the copy ${copy} failed:\n${log}")
  endif()
endfunction()
