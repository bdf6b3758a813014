# ZEL44_SANITIZE: empty, "address" (AddressSanitizer with UndefinedBehaviorSanitizer),
# "thread" (ThreadSanitizer) or "fuzzer" (clang: AddressSanitizer and
# UndefinedBehaviorSanitizer with the fuzzer's coverage; the fuzz targets link the
# fuzzer itself). Applied to every target of the build.
set(ZEL44_SANITIZE "" CACHE STRING "Sanitizer build: '', 'address', 'thread' or 'fuzzer'")
set_property(CACHE ZEL44_SANITIZE PROPERTY STRINGS "" address thread fuzzer)

if(ZEL44_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(ZEL44_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(ZEL44_SANITIZE STREQUAL "fuzzer")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZEL44_SANITIZE=fuzzer needs clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer
                      -fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/coverage_ignore.txt)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT ZEL44_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ZEL44_SANITIZE must be empty, 'address', 'thread' or 'fuzzer'")
endif()
