/*
 * The stand-in's settings, read from the environment at every request it
 * answers so that a test may change them between two calls:
 *
 *   PERF_STAND_IN_COUNTS    type:config=gain,...   count a window adds to a selector
 *   PERF_STAND_IN_REFUSE    type:config=ERRNO,...  refuse every open of a selector
 *                           #N=ERRNO,...           refuse the Nth open of the process
 *   PERF_STAND_IN_FAIL      request=ERRNO,...      fail reset, enable, disable or read
 *                           read=short             deliver 4 bytes of each count
 *   PERF_STAND_IN_SCHEDULE  type:config=N,...      run (and count) N percent of the
 *                                                  enabled time; 100 if unlisted
 *                           type:config=never      the same as 0: never on a counter
 *
 * Numbers are decimal, or hexadecimal after 0x; a leading 0 is a decimal
 * digit like any other, not C's mark of octal, so 4:010 is config 10. ERRNO
 * is a name from the table below or a decimal number. When entries for the
 * same selector or request disagree the last one wins. A malformed entry is
 * ignored, and the first one of each setting is reported on standard error
 * so that a typo does not go unnoticed.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stand_in.h"

enum SiSetting { SI_COUNTS, SI_REFUSE, SI_FAIL, SI_SCHEDULE, SI_SETTING_TOTAL };

static const char *const siSettingNames[SI_SETTING_TOTAL] = {
    "PERF_STAND_IN_COUNTS", "PERF_STAND_IN_REFUSE", "PERF_STAND_IN_FAIL", "PERF_STAND_IN_SCHEDULE"};

static bool siWarned[SI_SETTING_TOTAL];

struct SiErrnoName {
    const char *name;
    int value;
};

/* The errors a kernel gives for perf_event requests, and the two the stand-in adds. */
static const SiErrnoName siErrnoNames[] = {
    {"ENOENT", ENOENT},
    {"EACCES", EACCES},
    {"EPERM", EPERM},
    {"EINVAL", EINVAL},
    {"EBADF", EBADF},
    {"EIO", EIO},
    {"ENOSYS", ENOSYS},
    {"EOPNOTSUPP", EOPNOTSUPP},
    {"ENODEV", ENODEV},
    {"EBUSY", EBUSY},
    {"EMFILE", EMFILE},
    {"ENOSPC", ENOSPC},
    {"ENOTTY", ENOTTY},
    {"EFAULT", EFAULT},
};

/* Longer keys or values than this are malformed anyway. */
enum { SI_FIELD_SIZE = 64 };

/* A warning quotes this much of a malformed entry, enough to find the typo. */
enum { SI_QUOTED_MAX = 40 };

/* Checks one key and value; stores what it finds in context, returns false if malformed. */
typedef bool (*SiVisit)(const char *key, const char *value, void *context);

/*
 * The entry is quoted up to SI_QUOTED_MAX bytes, with an ellipsis if it is
 * longer, and each byte outside printable ASCII shows as '?', so that the
 * warning stays one readable line whatever the environment holds.
 */
static void siWarn(SiSetting setting, const char *entry, size_t length)
{
    if (siWarned[setting]) return;
    siWarned[setting] = true;
    char quoted[SI_QUOTED_MAX + 1];
    size_t shown = length < SI_QUOTED_MAX ? length : static_cast<size_t>(SI_QUOTED_MAX);
    for (size_t i = 0; i < shown; i++) quoted[i] = entry[i] >= ' ' && entry[i] <= '~' ? entry[i] : '?';
    quoted[shown] = '\0';
    fprintf(stderr,
            "perf_stand_in: %s: ignoring malformed entry \"%s%s\"\n",
            siSettingNames[setting],
            quoted,
            length > shown ? "..." : "");
}

static bool siIsBlank(char c)
{
    return c == ' ' || c == '\t';
}

/* Copies text[begin, end) without its surrounding blanks; false if it does not fit. */
static bool siCopyField(const char *begin, const char *end, char *field)
{
    while (begin < end && siIsBlank(*begin)) begin++;
    while (end > begin && siIsBlank(end[-1])) end--;
    size_t length = static_cast<size_t>(end - begin);
    if (length >= SI_FIELD_SIZE) return false;
    memcpy(field, begin, length);
    field[length] = '\0';
    return true;
}

/* Hands every key=value entry of a setting to visit; blank entries are skipped. */
static void siForEachEntry(SiSetting setting, SiVisit visit, void *context)
{
    const char *text = getenv(siSettingNames[setting]);
    if (!text) return;
    for (;;) {
        const char *end = strchr(text, ',');
        if (!end) end = text + strlen(text);
        const char *equals = static_cast<const char *>(memchr(text, '=', static_cast<size_t>(end - text)));
        char key[SI_FIELD_SIZE];
        char value[SI_FIELD_SIZE];
        const char *first = text;
        while (first < end && siIsBlank(*first)) first++;
        bool blank = first == end;
        bool good = equals && siCopyField(text, equals, key) && siCopyField(equals + 1, end, value) &&
                    visit(key, value, context);
        if (!blank && !good) siWarn(setting, text, static_cast<size_t>(end - text));
        if (!*end) break;
        text = end + 1;
    }
}

/* The value of a digit in base 10 or 16, or -1. */
static int siDigit(char c, unsigned base)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/*
 * A whole field as an unsigned number, decimal or hexadecimal after 0x, at
 * most max. Written out rather than left to strtoull, which would read a
 * leading 0 as octal and take blanks, a sign or a second 0x.
 */
static bool siParseUnsigned(const char *text, unsigned long long max, unsigned long long *value)
{
    unsigned base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    if (!*text) return false;
    unsigned long long number = 0;
    for (; *text; text++) {
        int digit = siDigit(*text, base);
        if (digit < 0 || number > (max - static_cast<unsigned>(digit)) / base) return false;
        number = number * base + static_cast<unsigned>(digit);
    }
    *value = number;
    return true;
}

/* A whole field as a signed 64-bit number: an optional sign, then as above. */
static bool siParseSigned(const char *text, long long *value)
{
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') text++;
    unsigned long long largest = negative ? 1ULL << 63 : (1ULL << 63) - 1;
    unsigned long long magnitude;
    if (!siParseUnsigned(text, largest, &magnitude)) return false;
    /* Negated as unsigned, so that -2^63 needs no signed overflow. */
    *value = static_cast<long long>(negative ? 0 - magnitude : magnitude);
    return true;
}

/* "type:config", the type 32 bits wide and the config 64, as in the attribute record. */
static bool siParseSelector(const char *text, unsigned int *type, unsigned long long *config)
{
    const char *colon = strchr(text, ':');
    if (!colon) return false;
    char typeText[SI_FIELD_SIZE];
    memcpy(typeText, text, static_cast<size_t>(colon - text));
    typeText[colon - text] = '\0';
    unsigned long long typeNumber;
    if (!siParseUnsigned(typeText, 0xffffffffULL, &typeNumber)) return false;
    if (!siParseUnsigned(colon + 1, ~0ULL, config)) return false;
    *type = static_cast<unsigned int>(typeNumber);
    return true;
}

/* A name from the table or a decimal number; 0 if neither. */
static int siParseErrno(const char *text)
{
    for (const SiErrnoName &entry : siErrnoNames)
        if (strcmp(entry.name, text) == 0) return entry.value;
    for (const char *c = text; *c; c++)
        if (*c < '0' || *c > '9') return 0;
    long number = strtol(text, nullptr, 10);
    return *text && number > 0 && number < 4096 ? static_cast<int>(number) : 0;
}

struct SiSelectorQuery {
    unsigned int type;
    unsigned long long config;
    long ordinal;
    long long result;
};

static bool siVisitCount(const char *key, const char *value, void *context)
{
    SiSelectorQuery *query = static_cast<SiSelectorQuery *>(context);
    unsigned int type;
    unsigned long long config;
    long long gain;
    if (!siParseSelector(key, &type, &config) || !siParseSigned(value, &gain)) return false;
    if (type == query->type && config == query->config) query->result = gain;
    return true;
}

long long siScriptedGain(unsigned int type, unsigned long long config)
{
    SiSelectorQuery query = {type, config, 0, 0};
    siForEachEntry(SI_COUNTS, siVisitCount, &query);
    return query.result;
}

static bool siVisitRefusal(const char *key, const char *value, void *context)
{
    SiSelectorQuery *query = static_cast<SiSelectorQuery *>(context);
    int error = siParseErrno(value);
    if (!error) return false;
    bool match;
    if (key[0] == '#') {
        unsigned long long ordinal;
        if (!siParseUnsigned(key + 1, 0x7fffffffULL, &ordinal) || ordinal == 0) return false;
        match = static_cast<long>(ordinal) == query->ordinal;
    } else {
        unsigned int type;
        unsigned long long config;
        if (!siParseSelector(key, &type, &config)) return false;
        match = type == query->type && config == query->config;
    }
    if (match) query->result = error;
    return true;
}

int siOpenRefusal(unsigned int type, unsigned long long config, long ordinal)
{
    SiSelectorQuery query = {type, config, ordinal, 0};
    siForEachEntry(SI_REFUSE, siVisitRefusal, &query);
    return static_cast<int>(query.result);
}

/*
 * A share is a whole percentage, 0 to 100, or "never", the share of an event
 * that never gets onto the counters. Read digit by digit like every other
 * number here, never with strtod, whose decimal point follows the program's
 * LC_NUMERIC.
 */
static bool siVisitSchedule(const char *key, const char *value, void *context)
{
    SiSelectorQuery *query = static_cast<SiSelectorQuery *>(context);
    unsigned int type;
    unsigned long long config;
    unsigned long long share = 0;
    if (!siParseSelector(key, &type, &config)) return false;
    if (strcmp(value, "never") != 0 && !siParseUnsigned(value, 100, &share)) return false;
    if (type == query->type && config == query->config) query->result = static_cast<long long>(share);
    return true;
}

int siRunningShare(unsigned int type, unsigned long long config)
{
    SiSelectorQuery query = {type, config, 0, 100};
    siForEachEntry(SI_SCHEDULE, siVisitSchedule, &query);
    return static_cast<int>(query.result);
}

struct SiFailureQuery {
    const char *request;
    int error;
    bool shortReads;
};

static bool siVisitFailure(const char *key, const char *value, void *context)
{
    static const char *const requests[] = {"reset", "enable", "disable", "read"};
    SiFailureQuery *query = static_cast<SiFailureQuery *>(context);
    bool known = false;
    for (const char *request : requests) known = known || strcmp(key, request) == 0;
    if (!known) return false;
    bool isShort = strcmp(key, "read") == 0 && strcmp(value, "short") == 0;
    int error = isShort ? 0 : siParseErrno(value);
    if (!isShort && !error) return false;
    /* "short" and an errno are two outcomes of one request: the later entry wins. */
    if (strcmp(key, query->request) == 0) {
        query->shortReads = isShort;
        query->error = error;
    }
    return true;
}

int siRequestFailure(const char *request)
{
    SiFailureQuery query = {request, 0, false};
    siForEachEntry(SI_FAIL, siVisitFailure, &query);
    return query.error;
}

int siShortReads(void)
{
    SiFailureQuery query = {"read", 0, false};
    siForEachEntry(SI_FAIL, siVisitFailure, &query);
    return query.shortReads;
}

const char *siErrnoName(int error, char *spare, size_t spareSize)
{
    if (error == 0) return "0";
    for (const SiErrnoName &entry : siErrnoNames)
        if (entry.value == error) return entry.name;
    snprintf(spare, spareSize, "%d", error);
    return spare;
}
