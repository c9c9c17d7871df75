# cmake -DINPUT=FILE -DOUTPUT=FILE.cpp -DSYMBOL=NAME -P embed.cmake: a C++ source that holds the
# bytes of FILE as panelhost::NAME (NUL-terminated) and their count as panelhost::NAME_size, so a
# program carries a data file of the repository and needs no copy of it at run time.
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.new"
  "// The bytes of ${name}, made by cmake/embed.cmake at build time.\n"
  "#include <cstddef>\n\n"
  "namespace panelhost {\n"
  "extern const unsigned char ${SYMBOL}[] = {\n    ${bytes}0};\n"
  "extern const std::size_t ${SYMBOL}_size = ${size};\n"
  "}  // namespace panelhost\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
