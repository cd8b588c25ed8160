# Read by cpack before it packs: a build with an update server would offer
# updates the package manager knows nothing of.
if(CPACK_QUILLVANE_UPDATE_ENDPOINT)
  message(FATAL_ERROR "This build sets QUILLVANE_UPDATE_ENDPOINT: a package leaves updates to the package manager. "
                      "Build it with scripts/package.")
endif()
