# Writes a C++ source that holds the league's page as bytes. Run at build time
# with -DPAGE=<league/page.html> -DOUTPUT=<generated source>.
file(READ "${PAGE}" content HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
set(source "// Generated from ${PAGE}; do not edit.
#include \"league/page.hpp\"

namespace arena {

namespace {
const unsigned char kPage[] = {${bytes}0x00};
} // namespace

std::string_view league_page_html() {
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
