# Writes a C++ source that holds a page as bytes, so that the arena serves and
# writes it without a file beside the program. Run at build time with
# -DPAGE=<the page> -DOUTPUT=<generated source> -DHEADER=<header declaring the
# function> -DFUNCTION=<its name>. The source is rewritten only when it
# changes, so that an unchanged page rebuilds nothing.
file(READ "${PAGE}" content HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
set(source "// Generated from ${PAGE}; do not edit.
#include \"${HEADER}\"

namespace arena {

namespace {
const unsigned char kPage[] = {${bytes}0x00};
} // namespace

std::string_view ${FUNCTION}() {
    return {reinterpret_cast<const char*>(kPage), sizeof kPage - 1};
}

} // namespace arena
")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" previous)
    if(previous STREQUAL source)
        return()
    endif()
endif()
file(WRITE "${OUTPUT}" "${source}")
