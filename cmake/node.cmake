# The Node.js of the page's tools and of the tests that run scripts: the one
# scripts/setup installed into build/node when the system's is too old (see
# scripts/node.sh), else the first on PATH. Searched anew at each configure,
# so a build folder made before that install picks it up.
if(NOT DEFINED QUILLVANE_NODE_DIR)
  set(QUILLVANE_NODE_DIR ${CMAKE_SOURCE_DIR}/build/node/bin)
endif()
find_program(QUILLVANE_NODE node HINTS ${QUILLVANE_NODE_DIR} NO_CACHE REQUIRED)
find_program(QUILLVANE_NPM npm HINTS ${QUILLVANE_NODE_DIR} NO_CACHE REQUIRED)
execute_process(COMMAND ${QUILLVANE_NODE} --version OUTPUT_VARIABLE node_version OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "^v" "" node_version "${node_version}")
if(node_version VERSION_LESS 20.19)
  message(FATAL_ERROR "Node.js ${node_version} (${QUILLVANE_NODE}) is older than the page's tools need (20.19): "
    "scripts/setup installs a newer one into build/node.")
endif()
# npm and the tools' own launchers find node on PATH.
get_filename_component(node_bin ${QUILLVANE_NODE} DIRECTORY)
set(QUILLVANE_NODE_PATH "PATH=path_list_prepend:${node_bin}")
