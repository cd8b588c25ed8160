# Where the updater looks for updates and the key their signatures must
# check against. Both empty by default: such a build's check finds no
# update. A build that sets the endpoint must set the key too.
set(QUILLVANE_UPDATE_ENDPOINT "" CACHE STRING
  "The update manifest's https address (empty: no update server)")
set(QUILLVANE_UPDATE_PUBKEY "" CACHE STRING
  "The update-signing key: the base64 text of the minisign public-key file (152 characters)")

if(QUILLVANE_UPDATE_ENDPOINT)
  if(NOT QUILLVANE_UPDATE_ENDPOINT MATCHES "^https://[^ \t\"\\\\]+$")
    message(FATAL_ERROR "QUILLVANE_UPDATE_ENDPOINT must be an https address, not \"${QUILLVANE_UPDATE_ENDPOINT}\".")
  endif()
  if(NOT QUILLVANE_UPDATE_PUBKEY)
    message(FATAL_ERROR "QUILLVANE_UPDATE_ENDPOINT is set, but QUILLVANE_UPDATE_PUBKEY is not: "
                        "updates are never installed without their signing key.")
  endif()
endif()
if(QUILLVANE_UPDATE_PUBKEY AND NOT QUILLVANE_UPDATE_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR "QUILLVANE_UPDATE_PUBKEY must be the base64 text of a minisign public-key file.")
endif()
configure_file(${CMAKE_SOURCE_DIR}/src/shell/update_settings.hpp.in
  ${CMAKE_BINARY_DIR}/generated/shell/update_settings.hpp @ONLY)
