#include "kukaku/disk/start_area.h"

uint8_t startArea[START_AREA_BYTES];
uint16_t startAreaUnread = 0;
uint16_t mbrFollowingSectorsLoaded = 1;
uint16_t sectorRewriteFlag = 0;
uint16_t signatureWriteFlag = 0;
uint16_t iplwareCheckFlag = 1;
