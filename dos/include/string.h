// The string and memory functions of the MS-DOS build's own small C
// runtime (dos/libc.cpp): only what the programs use.
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* memcpy(void* dst, const void* src, size_t n);
void* memmove(void* dst, const void* src, size_t n);
void* memset(void* dst, int value, size_t n);
int memcmp(const void* a, const void* b, size_t n);
size_t strlen(const char* s);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t n);
char* strcpy(char* dst, const char* src);
char* strchr(const char* s, int c);
char* strtok(char* s, const char* separators);

#ifdef __cplusplus
}
#endif
