/* SDL 2's build configuration for Windows, as far as SDL's public headers
 * read it: the C library headers that MinGW has, and the Windows video
 * driver (SDL_syswm.h declares the Win32 members of its unions only with
 * it). Debian's SDL_config.h takes the configuration of its own build from
 * <SDL2/_real_SDL_config.h>; for the compile check of the Windows sources
 * this file stands in for it. */
#ifndef SDL_config_h_
#define SDL_config_h_

#include "SDL_platform.h"

#if !defined(_WIN64)
#error This configuration describes 64-bit Windows only
#endif

#define SIZEOF_VOIDP 8
#define HAVE_LIBC 1
#define HAVE_CTYPE_H 1
#define HAVE_FLOAT_H 1
#define HAVE_INTTYPES_H 1
#define HAVE_LIMITS_H 1
#define HAVE_MALLOC_H 1
#define HAVE_MATH_H 1
#define HAVE_MEMORY_H 1
#define HAVE_SIGNAL_H 1
#define HAVE_STDARG_H 1
#define HAVE_STDDEF_H 1
#define HAVE_STDINT_H 1
#define HAVE_STDIO_H 1
#define HAVE_STDLIB_H 1
#define HAVE_STRING_H 1
#define HAVE_SYS_TYPES_H 1
#define HAVE_WCHAR_H 1

#define SDL_VIDEO_DRIVER_WINDOWS 1
#define SDL_VIDEO_OPENGL 1
#define SDL_VIDEO_OPENGL_WGL 1
#define SDL_VIDEO_VULKAN 1

#endif /* SDL_config_h_ */
