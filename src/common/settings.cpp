/*
 * Defines the global RunSettings object, which lives for the whole run.
 */
#include "common/settings.h"

RunSettings Settings;
