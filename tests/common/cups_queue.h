// Helpers for tests that print through the private CUPS queue (scripts/cups-test-server.sh) and
// read the PDFs back with poppler's tools.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "platform/base/text.h"

namespace testing_support {

// The lines of the env file that VELORA_CUPS_ENV names, written by the server's start:
// CUPS_SERVER, VELORA_CUPS_QUEUE, VELORA_CUPS_DEVICE, VELORA_CUPS_OUT. Empty when the variable
// is not set or its file cannot be read.
std::map<std::string, std::string> ReadCupsEnv();

// Points libcups at the server of `env` and returns an empty text when its queue is listed;
// otherwise points it back and returns why the queue cannot be used (no server is named, or the
// server does not answer or lacks the queue), for a test to skip with.
std::string UseCupsQueue(const std::map<std::string, std::string>& env);

// Standard output of a shell command.
std::string RunCommand(const std::string& command);

struct PdfPage {
    int pages = 0;
    double width = 0, height = 0;
    int rotation = 0;
};
// pdfinfo's page count, first page size in points and rotation.
PdfPage PdfInfo(const std::string& file);

// Waits for the last job sent to `queue` to complete and for cups-pdf to write the PDF whose
// name starts with `title` into `outDir` (with an empty title: any PDF that `before`, from FilesIn, does not hold); returns
// its path, or an empty text (after a test failure) when either does not happen in time.
std::string WaitForQueuePdf(const AnsiString& queue, const std::string& outDir, const std::string& title,
                            const std::vector<std::string>& before = {});
// ipptool's listing of every attribute of a job ("name (type) = value" lines) on the server of
// CUPS_SERVER (a socket path or host:port); empty when the server cannot be asked.
std::string CupsJobAttributes(const std::string& server, int jobId);
// ipptool's listing of the names of every job of `queue` (completed ones too) on the server of
// CUPS_SERVER ("job-name (nameWithoutLanguage) = ..." lines); empty when the server cannot be asked.
std::string CupsJobNames(const std::string& server, const AnsiString& queue);
// The files of a folder, each as its name and modification time.
std::vector<std::string> FilesIn(const std::string& folder);

}  // namespace testing_support
