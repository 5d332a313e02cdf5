// Everything a host needs of the application framework, in one include.
#pragma once

#include "om/ApplicationCallGuard.h"
#include "om/ApplicationClass.h"
#include "om/ApplicationComponent.h"
#include "om/ApplicationWindow.h"
#include "om/FrameworkTexts.h"
#include "om/MainPanel.h"
#include "om/ReadersWriterLock.h"
#include "om/SeeplineEvents.h"
#include "om/Semaphore.h"
#include "om/SessionAdapter.h"
#include "om/TypedWindow.h"
