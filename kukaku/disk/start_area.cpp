#include "kukaku/disk/start_area.h"

uint8_t startArea[START_AREA_BYTES];
bool startAreaUnread = false;
bool gptInStartArea = false;
bool mbrFollowingSectorsLoaded = true;
bool sectorRewriteFlag = false;
bool signatureWriteFlag = false;
bool iplwareCheckFlag = true;
