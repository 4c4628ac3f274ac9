// One journal line, any bytes up to the first line end, read by the journal reader and by
// QJsonDocument::fromJson: the same event with the same fields, or neither gives one (but for
// what QJsonDocument takes on purpose beyond JSON: journaloracle.h).
#include "journaloracle.h"

#include <QByteArray>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// QtCore 5.15's fromJson leaks on some lines that it refuses (its own, whatever the reader
// does); to be matched by name the allocations need whole stacks, as the Qt libraries are built
// without frame pointers, and fromJson must be within the frames kept: it recurses twice a
// level, so lines nested deeper than this are left to tst_journal's rows at the depth limit.
constexpr int kMaxDepth = 100;

int depthOf(const QByteArray &line)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (int i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

} // namespace

extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0:malloc_context_size=255";
}

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:QJsonDocument::fromJson\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray line(reinterpret_cast<const char *>(data), int(size));
    const int end = line.indexOf('\n');
    if (end >= 0)
        line.truncate(end);
    if (depthOf(line) > kMaxDepth)
        return 0;
    const QString difference = journaloracle::difference(line);
    if (!difference.isEmpty()) {
        std::fprintf(stderr, "journal line: %s\n", qPrintable(difference));
        std::abort();
    }
    return 0;
}
