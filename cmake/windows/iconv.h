/* A stand-in for iconv where the C library has none (MinGW). libUEMF converts text with it only
   in helpers the project never calls; the record checks it does call need nothing of it. Every
   conversion fails, as iconv does for an unknown code set. */
#ifndef TOVA_ICONV_STANDIN_H
#define TOVA_ICONV_STANDIN_H
#include <errno.h>
#include <stddef.h>
typedef void* iconv_t;
static inline iconv_t iconv_open(const char* to, const char* from)
{
    (void)to;
    (void)from;
    errno = EINVAL;
    return (iconv_t)-1;
}
static inline size_t iconv(iconv_t cd, char** in, size_t* inleft, char** out, size_t* outleft)
{
    (void)cd; (void)in; (void)inleft; (void)out; (void)outleft;
    errno = EBADF;
    return (size_t)-1;
}
static inline int iconv_close(iconv_t cd)
{
    (void)cd;
    return 0;
}
#endif
