# Writes the relay script and the icon into a C++ source as fixed bytes.
# cmake -DSCRIPT=index.js -DICON=icon.png -DOUT=bundle_files.cpp -P embed.cmake
function(bytes_of file var)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" hex "${hex}")
  set(${var} "${hex}" PARENT_SCOPE)
  set(${var}_size ${size} PARENT_SCOPE)
endfunction()
bytes_of(${SCRIPT} script)
bytes_of(${ICON} icon)
file(WRITE ${OUT}.new "// Generated from src/mcp/settings/bundle/ by embed.cmake.
#include <cstddef>
namespace quillvane::mcp::bundle_files {
extern const unsigned char kRelayScript[] = {
${script}};
extern const size_t kRelayScriptSize = ${script_size};
extern const unsigned char kIcon[] = {
${icon}};
extern const size_t kIconSize = ${icon_size};
}  // namespace quillvane::mcp::bundle_files
")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
