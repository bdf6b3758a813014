# ZEL44_SANITIZE: empty, "address" (AddressSanitizer with UndefinedBehaviorSanitizer)
# or "thread" (ThreadSanitizer). Applied to every target of the build.
set(ZEL44_SANITIZE "" CACHE STRING "Sanitizer build: '', 'address' or 'thread'")
set_property(CACHE ZEL44_SANITIZE PROPERTY STRINGS "" address thread)

if(ZEL44_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(ZEL44_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT ZEL44_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ZEL44_SANITIZE must be empty, 'address' or 'thread'")
endif()
