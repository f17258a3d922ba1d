/*
 * Defines the per-thread cursor that the single-row lookups share.
 */
#include "lookup/one_shot_cursor.h"

thread_local DbCursor OneShotCursor;
