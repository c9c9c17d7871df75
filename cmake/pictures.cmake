# check_pictures(<target>): a bitmap of the calling folder with a source picture beside it
# (NAME.png for NAME.bmp, the bitmap made from it by scripts/convert-picture) must be what that
# picture makes today; a bitmap that no longer matches stops <target>'s build, naming both. The
# bitmaps stay committed, so a module is built from them, never from the pictures.
function(check_pictures target)
  file(GLOB bitmaps CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.bmp)
  file(GLOB pictures CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.png)  # a new one is seen
  set(checked "")
  foreach(bitmap IN LISTS bitmaps)
    string(REGEX REPLACE "\\.bmp$" ".png" picture ${bitmap})
    if(NOT picture IN_LIST pictures)
      continue()
    endif()
    file(RELATIVE_PATH shown_bitmap ${CMAKE_SOURCE_DIR} ${bitmap})
    file(RELATIVE_PATH shown_picture ${CMAKE_SOURCE_DIR} ${picture})
    get_filename_component(name ${bitmap} NAME_WE)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/pictures/${name}.checked)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CONVERT_PICTURE} --check ${shown_picture} ${shown_bitmap}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${picture} ${bitmap} ${CONVERT_PICTURE} picture_converter
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      COMMENT "Checking ${shown_bitmap} against its source picture ${shown_picture}" VERBATIM)
    list(APPEND checked ${stamp})
  endforeach()
  if(checked)
    target_sources(${target} PRIVATE ${checked})
  endif()
endfunction()
