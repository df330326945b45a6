# One target carries the language level, warnings and Qt hygiene for every
# target of the project; link it PRIVATE.
add_library(halvex_options INTERFACE)
target_compile_features(halvex_options INTERFACE cxx_std_20)
target_compile_options(halvex_options INTERFACE -Wall -Wextra -Wpedantic)
if(HALVEX_WERROR)
    target_compile_options(halvex_options INTERFACE -Werror)
endif()
target_compile_definitions(halvex_options INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CONTEXTLESS_CONNECT
    QT_NO_URL_CAST_FROM_STRING
    QT_USE_QSTRINGBUILDER
    QT_NO_FOREACH)

if(HALVEX_SANITIZE)
    set(_halvex_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_compile_options(halvex_options INTERFACE ${_halvex_san})
    target_link_options(halvex_options INTERFACE ${_halvex_san})
endif()

# Coverage feedback for libFuzzer in every object, so the fuzz targets see
# into the app library they drive; only the targets link the fuzzer's main.
if(HALVEX_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "HALVEX_FUZZ needs clang (libFuzzer)")
    endif()
    target_compile_options(halvex_options INTERFACE -fsanitize=fuzzer-no-link)
    target_link_options(halvex_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
