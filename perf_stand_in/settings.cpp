/*
 * The stand-in's settings, read from the environment at every request it
 * answers so that a test may change them between two calls:
 *
 *   PERF_STAND_IN_COUNTS  type:config=gain,...   count a window adds to a selector
 *   PERF_STAND_IN_REFUSE  type:config=ERRNO,...  refuse every open of a selector
 *                         #N=ERRNO,...           refuse the Nth open of the process
 *   PERF_STAND_IN_FAIL    request=ERRNO,...      fail reset, enable, disable or read
 *                         read=short             deliver 4 bytes of each count
 *
 * Numbers are written as in C (decimal, 0x hex); ERRNO is a name from the
 * table below or a decimal number. When entries disagree the last one wins.
 * A malformed entry is ignored, and the first one of each setting is reported
 * on standard error so that a typo does not go unnoticed.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stand_in.h"

enum SiSetting { SI_COUNTS, SI_REFUSE, SI_FAIL, SI_SETTING_TOTAL };

static const char *const siSettingNames[SI_SETTING_TOTAL] = {
    "PERF_STAND_IN_COUNTS", "PERF_STAND_IN_REFUSE", "PERF_STAND_IN_FAIL"};

static bool siWarned[SI_SETTING_TOTAL];

struct SiErrnoName {
    const char *name;
    int value;
};

/* The errors a kernel gives for perf_event requests, and the two the stand-in adds. */
static const SiErrnoName siErrnoNames[] = {
    {"ENOENT", ENOENT}, {"EACCES", EACCES},         {"EPERM", EPERM},   {"EINVAL", EINVAL},
    {"EBADF", EBADF},   {"EIO", EIO},               {"ENOSYS", ENOSYS}, {"EOPNOTSUPP", EOPNOTSUPP},
    {"ENODEV", ENODEV}, {"EBUSY", EBUSY},           {"EMFILE", EMFILE}, {"ENOSPC", ENOSPC},
    {"ENOTTY", ENOTTY}, {"EFAULT", EFAULT},
};

/* Longer keys or values than this are malformed anyway. */
enum { SI_FIELD_SIZE = 64 };

/* Checks one key and value; stores what it finds in context, returns false if malformed. */
typedef bool (*SiVisit)(const char *key, const char *value, void *context);

static void siWarn(SiSetting setting, const char *entry, size_t length) {
    if (siWarned[setting]) return;
    siWarned[setting] = true;
    fprintf(stderr, "perf_stand_in: %s: ignoring malformed entry \"%.*s\"\n",
            siSettingNames[setting], static_cast<int>(length), entry);
}

static bool siIsBlank(char c) {
    return c == ' ' || c == '\t';
}

/* Copies text[begin, end) without its surrounding blanks; false if it does not fit. */
static bool siCopyField(const char *begin, const char *end, char *field) {
    while (begin < end && siIsBlank(*begin)) begin++;
    while (end > begin && siIsBlank(end[-1])) end--;
    size_t length = static_cast<size_t>(end - begin);
    if (length >= SI_FIELD_SIZE) return false;
    memcpy(field, begin, length);
    field[length] = '\0';
    return true;
}

/* Hands every key=value entry of a setting to visit; blank entries are skipped. */
static void siForEachEntry(SiSetting setting, SiVisit visit, void *context) {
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

/* A whole field as an unsigned number in C notation, at most max. */
static bool siParseUnsigned(const char *text, unsigned long long max, unsigned long long *value) {
    if (*text < '0' || *text > '9') return false;  // strtoull would take a sign or blanks
    char *end;
    errno = 0;
    unsigned long long number = strtoull(text, &end, 0);
    if (*end || errno || number > max) return false;
    *value = number;
    return true;
}

static bool siParseSigned(const char *text, long long *value) {
    const char *digits = *text == '-' || *text == '+' ? text + 1 : text;
    if (*digits < '0' || *digits > '9') return false;
    char *end;
    errno = 0;
    long long number = strtoll(text, &end, 0);
    if (*end || errno) return false;
    *value = number;
    return true;
}

/* "type:config", the type 32 bits wide and the config 64, as in the attribute record. */
static bool siParseSelector(const char *text, unsigned int *type, unsigned long long *config) {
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
static int siParseErrno(const char *text) {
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

static bool siVisitCount(const char *key, const char *value, void *context) {
    SiSelectorQuery *query = static_cast<SiSelectorQuery *>(context);
    unsigned int type;
    unsigned long long config;
    long long gain;
    if (!siParseSelector(key, &type, &config) || !siParseSigned(value, &gain)) return false;
    if (type == query->type && config == query->config) query->result = gain;
    return true;
}

long long siScriptedGain(unsigned int type, unsigned long long config) {
    SiSelectorQuery query = {type, config, 0, 0};
    siForEachEntry(SI_COUNTS, siVisitCount, &query);
    return query.result;
}

static bool siVisitRefusal(const char *key, const char *value, void *context) {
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

int siOpenRefusal(unsigned int type, unsigned long long config, long ordinal) {
    SiSelectorQuery query = {type, config, ordinal, 0};
    siForEachEntry(SI_REFUSE, siVisitRefusal, &query);
    return static_cast<int>(query.result);
}

struct SiFailureQuery {
    const char *request;
    int error;
    bool shortReads;
};

static bool siVisitFailure(const char *key, const char *value, void *context) {
    static const char *const requests[] = {"reset", "enable", "disable", "read"};
    SiFailureQuery *query = static_cast<SiFailureQuery *>(context);
    bool known = false;
    for (const char *request : requests) known = known || strcmp(key, request) == 0;
    if (!known) return false;
    bool isShort = strcmp(key, "read") == 0 && strcmp(value, "short") == 0;
    int error = isShort ? 0 : siParseErrno(value);
    if (!isShort && !error) return false;
    if (strcmp(key, query->request) == 0) {
        if (isShort)
            query->shortReads = true;
        else
            query->error = error;
    }
    return true;
}

int siRequestFailure(const char *request) {
    SiFailureQuery query = {request, 0, false};
    siForEachEntry(SI_FAIL, siVisitFailure, &query);
    return query.error;
}

int siShortReads(void) {
    SiFailureQuery query = {"read", 0, false};
    siForEachEntry(SI_FAIL, siVisitFailure, &query);
    return query.shortReads;
}

const char *siErrnoName(int error, char *spare, size_t spareSize) {
    if (error == 0) return "0";
    for (const SiErrnoName &entry : siErrnoNames)
        if (entry.value == error) return entry.name;
    snprintf(spare, spareSize, "%d", error);
    return spare;
}
