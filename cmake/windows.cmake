# The Windows build (`make windows`, tree build-win, toolchain cmake/mingw-w64.cmake): the base
# library, the engine with the Win32 shell, DirectSound and XInput (not the SDL pieces), the
# engine's demo and the shell's smoke program. The game's packages are not cross-built.
#
# Debian ships no mingw FreeType: the FreeType-backed font sources compile against the
# stb_truetype twin in grevel/render/ftstb (unhinted glyphs). {fmt} is used header-only,
# zlib comes from libz-mingw-w64-dev, PNG and JPEG decode through stb_image.

find_package(Threads REQUIRED)
# The static zlib, so the programs need no DLL beside them.
if(EXISTS "${CMAKE_FIND_ROOT_PATH}/lib/libz.a")
  set(ZLIB_LIBRARY "${CMAKE_FIND_ROOT_PATH}/lib/libz.a" CACHE FILEPATH "")
endif()
find_package(ZLIB REQUIRED)

# The header-only libraries live in the host's /usr/include, which a cross build must not
# search as a whole: link just their folders into one of our own.
set(corv_win_include "${CORV_BUILD}/host-headers")
file(MAKE_DIRECTORY "${corv_win_include}")
foreach(d fmt nlohmann stb)
  if(NOT EXISTS "${corv_win_include}/${d}")
    file(CREATE_LINK "/usr/include/${d}" "${corv_win_include}/${d}" SYMBOLIC)
  endif()
endforeach()

set(corv_win_exclude "(_test|_sdl|/sdlshell/|/fuzz/|/smoke/)")
file(GLOB_RECURSE corv_win_base CONFIGURE_DEPENDS "${CORV_ROOT}/base/*.cpp")
file(GLOB_RECURSE corv_win_grevel CONFIGURE_DEPENDS "${CORV_ROOT}/grevel/*.cpp")
set(corv_win_sources)
foreach(f IN LISTS corv_win_base corv_win_grevel)
  if(NOT f MATCHES "${corv_win_exclude}")
    list(APPEND corv_win_sources "${f}")
  endif()
endforeach()

add_library(grevel STATIC ${corv_win_sources})
target_include_directories(grevel PUBLIC "${CORV_ROOT}")
# Before the system's headers, so the font sources find the twin's ft2build.h.
target_include_directories(grevel BEFORE PRIVATE "${CORV_ROOT}/grevel/render/ftstb")
target_include_directories(grevel SYSTEM PUBLIC "${corv_win_include}")
target_compile_definitions(grevel PUBLIC FMT_HEADER_ONLY=1 UNICODE=1 _UNICODE=1 WIN32_LEAN_AND_MEAN=1 NOMINMAX=1
                                         _WIN32_WINNT=0x0601)
target_link_libraries(grevel PUBLIC Threads::Threads ZLIB::ZLIB user32 gdi32 msimg32 winmm ole32)
set_source_files_properties("${CORV_ROOT}/grevel/audio/mixer.cpp" PROPERTIES COMPILE_OPTIONS "-O3")
# The engine compiles in batches of eight files (CMake's unity build), which took this build from
# about 370 to 130 CPU-seconds, with the same rules as the native libraries' batches
# (cmake/corv.cmake; `cmake/unity_names.py --libraries build-win` checks them). The font file keeps
# its glyph tables' types in its anonymous namespace, which GCC allows in the main file only, so it
# compiles alone.
set_target_properties(grevel PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
set_source_files_properties("${CORV_ROOT}/grevel/render/font.cpp" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

set(corv_fonts_out "${CORV_BUILD}/generated/fonts")
configure_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf" "${corv_fonts_out}/engine/default.ttf" COPYONLY)
set_source_files_properties("${CORV_ROOT}/grevel/render/default_font_data.cpp" PROPERTIES
  COMPILE_DEFINITIONS "GREVEL_DEFAULT_FONT_FILE=\"${corv_fonts_out}/engine/default.ttf\""
  OBJECT_DEPENDS "${corv_fonts_out}/engine/default.ttf")

add_executable(grevel-demo "${CORV_ROOT}/cmd/grevel-demo/main.cpp")
target_link_libraries(grevel-demo PRIVATE grevel)

# The smoke program that CTest's "wine" label runs under wine (grevel/shell/windriver/smoke).
add_executable(grevel-smoke "${CORV_ROOT}/grevel/shell/windriver/smoke/smoke_windows.cpp")
target_link_libraries(grevel-smoke PRIVATE grevel)
