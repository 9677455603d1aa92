# The host JDK, found once at the root for every folder: jni.h and libjvm for
# the bridge and the programs that embed a JVM (JNI_INCLUDE_DIRS,
# JAVA_JVM_LIBRARY), java and javac for the Java build (java/) and the Java
# tests (tests/bridge), so that every add_jar sees the same set-up.
# Without a JAVA_HOME, the JDK whose javac is on the PATH.
if(NOT JAVA_HOME AND NOT DEFINED ENV{JAVA_HOME})
  find_program(TVK_JAVAC javac REQUIRED)
  get_filename_component(_tvk_javac "${TVK_JAVAC}" REALPATH)
  get_filename_component(_tvk_jdk "${_tvk_javac}" DIRECTORY)
  get_filename_component(JAVA_HOME "${_tvk_jdk}" DIRECTORY CACHE)
endif()
find_package(JNI REQUIRED COMPONENTS JVM)
find_package(Java 17 REQUIRED COMPONENTS Runtime Development)
include(UseJava)
set(CMAKE_JAVA_COMPILE_FLAGS --release 17 -encoding UTF-8 -Xlint:all,-serial -Werror)
