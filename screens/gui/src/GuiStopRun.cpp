// CobGuiStopRun: STOP RUN of a served program, also of one that another
// program called. The program runs on the bridge application's thread,
// entered through the main program's entry; ending that thread ends the
// application as the entry's return would (the client is told, the process
// ends), wherever the program stands. On any other thread it returns, and
// the program's own STOP RUN that follows the call ends the run unit.
#include "OmbrelsGuiLink.h"

#include <cobrt/cbl.h>

extern "C" GUI_LINK_EXPORT int32_t CobGuiStopRun(void)
{
    GuiHoldLastSurface();
    CBL_THREAD_EXIT(0);
    return 0;
}
