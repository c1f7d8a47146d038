// The assistant's data entry: the headers of its readers, for callers that use several.
#pragma once

#include "assistant/data_entry/name_layout.h"
#include "assistant/data_entry/number.h"
#include "assistant/data_entry/people.h"
#include "assistant/data_entry/photo_recognition.h"
#include "assistant/data_entry/recognition_replies.h"
#include "assistant/data_entry/smart_fill.h"
#include "assistant/data_entry/structured_fields.h"
