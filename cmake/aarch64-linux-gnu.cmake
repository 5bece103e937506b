# Cross-compiles for arm64 on a Debian x86-64 machine with Debian's g++-aarch64-linux-gnu and the
# multiarch :arm64 development packages (scripts/install-deps.sh --arm64). Programs of ours that
# the build runs (the preset writer, the framework's LV2 manifest helper, test discovery) run
# under qemu-user; the framework's juceaide stays the host's own.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The Debian package's architecture (packaging/CMakeLists.txt).
set(TESK_DEBIAN_ARCHITECTURE arm64)

# GCC fuses multiply-adds by default on arm64; the renders must round as on x86-64 in every
# target, also one added without the project's own option.
set(CMAKE_C_FLAGS_INIT -ffp-contract=off)
set(CMAKE_CXX_FLAGS_INIT -ffp-contract=off)

# The :arm64 libraries are installed multiarch into the host's own root, which is therefore the
# loader prefix: qemu finds /lib/ld-linux-aarch64.so.1 and the loader /usr/lib/aarch64-linux-gnu.
find_program(TESK_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TESK_QEMU_AARCH64} -L /)

# Only the arm64 .pc files; the shared ones in /usr/share/pkgconfig are architecture-free.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The framework's CMake config is architecture-free apart from its prebuilt host tools, and
# Debian installs it for the build machine only: juceaide runs here as it is, the LV2 helper is
# built from the module sources for arm64 like any target of ours.
set(JUCE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 CACHE PATH "The framework's CMake config")
