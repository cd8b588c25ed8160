# The fuzz build's part of the connector: the road of one assistant request
# (guards, JSON-RPC reading and dispatch, the catalogue, the shared state)
# as the request fuzz target links it. Built with clang 14, so these files
# stay free of std::expected, std::source_location and range views; the
# target brings its own stand-ins for the tools and the log.
set(mcp_request_sources request.cpp jsonrpc.cpp dispatch.cpp security_checks.cpp log_text.cpp state.cpp
  server_handle.cpp tool_catalogue.cpp)
list(TRANSFORM mcp_request_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
add_module_library(mcp_request SOURCES ${mcp_request_sources}
  DEPS qv_records qv_base nlohmann_json::nlohmann_json OpenSSL::Crypto)
