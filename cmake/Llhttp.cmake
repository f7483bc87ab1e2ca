# llhttp from the C sources Debian's node-llhttp package installs.
set(VT_LLHTTP_SOURCE_DIR /usr/share/llhttp CACHE PATH "llhttp C sources")
set(VT_LLHTTP_INCLUDE_DIR /usr/share/include/llhttp CACHE PATH "llhttp header")
if(NOT EXISTS ${VT_LLHTTP_SOURCE_DIR}/llhttp.c OR NOT EXISTS ${VT_LLHTTP_INCLUDE_DIR}/llhttp.h)
  message(FATAL_ERROR "llhttp sources not found; run scripts/setup-deps (package node-llhttp)")
endif()
add_library(llhttp STATIC
  ${VT_LLHTTP_SOURCE_DIR}/api.c
  ${VT_LLHTTP_SOURCE_DIR}/http.c
  ${VT_LLHTTP_SOURCE_DIR}/llhttp.c)
target_include_directories(llhttp SYSTEM PUBLIC ${VT_LLHTTP_INCLUDE_DIR})
# Generated parser code: its warnings are not ours to fix.
target_compile_options(llhttp PRIVATE -w)
