// The general helpers in one include.
#pragma once

#include "foundation/byte_helpers.h"
#include "foundation/dos_date.h"
#include "foundation/file_helpers.h"
#include "foundation/list_sort.h"
#include "foundation/masks.h"
#include "foundation/path_helpers.h"
#include "foundation/shell_helpers.h"
#include "foundation/stream_string.h"
#include "foundation/versions.h"
