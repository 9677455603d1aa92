# The host JDK for the Java build (java/) and the Java tests (tests/bridge):
# found once at the root, so that every folder's add_jar sees the same set-up.
find_package(Java 17 REQUIRED COMPONENTS Runtime Development)
include(UseJava)
set(CMAKE_JAVA_COMPILE_FLAGS --release 17 -encoding UTF-8 -Xlint:all,-serial -Werror)
