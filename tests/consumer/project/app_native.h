/* The app's native code of tests/consumer/project (app_native.c). */
#ifndef APP_NATIVE_H
#define APP_NATIVE_H

#include <stdint.h>

/* The check byte of the 2-byte packet `message`. Not for two threads at once. */
int32_t app_check_byte(const uint8_t message[2]);

#endif /* APP_NATIVE_H */
