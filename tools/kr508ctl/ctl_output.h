// Standard output with every write checked. A text stream on it keeps no failure of its own
// that anyone reads, and a full disk or a file-size limit would leave a cut file behind an exit
// status of 0.
#ifndef CTL_OUTPUT_H
#define CTL_OUTPUT_H

#include <QIODevice>
#include <cstdio>

namespace ctl {

class CheckedOutput : public QIODevice
{
public:
    // file: an open stream (stdout), written and flushed write by write; not owned. Opens
    // itself for writing.
    explicit CheckedOutput(std::FILE *file);

    bool isSequential() const override { return true; }
    // The errno of the first write that failed, 0 while every write landed. From then on the
    // rest is dropped: it could not land either, and kept it would only grow.
    int failure() const { return m_errno; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    std::FILE *m_file;
    int m_errno = 0;
};

// The exit status once output is known: a failed write is a file failure (1) reported on err,
// unless the command already failed; a closed pipe (EPIPE, `| head`) is not reported, as
// tools stay quiet on it.
int statusAfterOutput(int status, const CheckedOutput &output, std::FILE *err);

} // namespace ctl

#endif
