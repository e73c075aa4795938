# Cross-compiling the engine for 64-bit Windows with mingw-w64 (the posix thread model, so
# std::thread and std::mutex work). Used by `make windows`: cmake -DCMAKE_TOOLCHAIN_FILE=this.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(corv_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${corv_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${corv_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${corv_mingw}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${corv_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# One self-contained .exe: no mingw runtime DLLs to ship beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
