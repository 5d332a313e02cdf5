/* The exports that cobol_app_host.so has beyond those of cobapi.h: the list of
 * the applications it loaded, by the names their factories report. */
#ifndef COBAPI_COBHOST_H
#define COBAPI_COBHOST_H

#include <cobapi/cobapi.h>

#ifdef __cplusplus
extern "C" {
#endif

COBAPI_EXPORT int32_t OmAppGetNumAppNames(void);
/* The longest name's length without its NUL; 0 when none loaded. */
COBAPI_EXPORT int32_t OmAppGetMaxAppNamesSize(void);
/* The name at the index and its NUL; the buffer holds the longest name and a
 * NUL. Outside the list: an empty text. */
COBAPI_EXPORT void OmAppGetAppName(int32_t index, char* name);

#ifdef __cplusplus
}
#endif

#endif
