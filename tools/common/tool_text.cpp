// Numbers and data as text, whole and valid.
#include "tool_text.h"

#include <cstdarg>
#include <cstdio>

std::string tool_formatted(const char *format, ...)
{
    va_list arguments, again;
    va_start(arguments, format);
    va_copy(again, arguments);
    char small[128];
    int length = vsnprintf(small, sizeof small, format, arguments);
    va_end(arguments);
    std::string text;
    if (length >= 0 && static_cast<size_t>(length) < sizeof small)
        text.assign(small, static_cast<size_t>(length));
    else if (length >= 0) {
        // One more for the NUL that vsnprintf writes.
        text.resize(static_cast<size_t>(length) + 1);
        vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<size_t>(length));
    }
    va_end(again);
    return text;
}

std::string tool_json_text(const nlohmann::ordered_json &json, int indent, bool &replaced)
{
    using Handler = nlohmann::ordered_json::error_handler_t;
    std::string text = json.dump(indent, ' ', false, Handler::replace);
    // Dropping those bytes instead gives another text exactly when there were any.
    replaced = text != json.dump(indent, ' ', false, Handler::ignore);
    return text;
}
