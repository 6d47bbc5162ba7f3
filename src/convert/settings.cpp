/*
 * Defines the single settings object, which starts with its member defaults.
 */
#include "convert/settings.h"

RunSettings Settings;
