#pragma once
// The image-sequence reader of the command-line tools and their tests (never of the plug-in): footage
// named by the file of one frame, "folder/name0001.png", whose frames are the files that follow it
// with the number counting up in the same digits ("name0002.png", ...), up to the last such regular
// file in the folder: a file missing before it is an unreadable frame, the later ones are read.
// A name without digits is a one-frame sequence. PNG, TIFF and OpenEXR files (DecodedImage.h).
// Frames are handed out in the file's depth (8-bit, 16-bit or float colour), or in the depth a request
// asks for; gray files fill all three channels.
//
// A frame that is missing, not a regular file, damaged, of another size than the first (refused from its
// header) or holding samples that are not finite numbers gives no image, and its message, naming the
// frame's own file, goes to the error sink. GetImage may run on several threads at once.

#include <cstdint>
#include <functional>
#include <string>

#include "Mave/Main/image/Reader.h"

class ImageSequenceReader : public Reader {
  public:
    // Receives one line for every frame that cannot be read; called from the reading threads.
    using ErrorSink = std::function<void(const std::string&)>;

    explicit ImageSequenceReader(ErrorSink errors);

    // Finds the sequence's frames and reads the size of the first from its header alone; 0, with
    // OpenError set, when that header cannot be read or claims a size outside the reader's limits or
    // more than its file can hold.
    int OpenFile(const RString& name) override;
    int Wid() override;
    int Hei() override;
    // Image sequences carry no rate: 24.
    double Rate() override;
    double Aspect() override;
    int Len() override;
    char Type() override;
    int MultiThread() override;
    // A new buffer of frame (0 the named file) that the caller holds, with the alpha plane when asked
    // for and present; null for a frame outside the sequence or one that cannot be read.
    ImgBuffer* GetImage(int frame, ReaderControl& request) override;
    // The file of frame; empty outside the sequence.
    RString ImageName(int frame) override;
    // The number of the named file.
    int SuggStart() override;

    const std::string& OpenError() const { return openError; }

  private:
    std::string FramePath(int64_t frame) const;
    int CountFrames() const;
    void Report(const std::string& message) const;

    ErrorSink errors;
    std::string prefix;  // folder and name up to the frame number
    std::string suffix;  // from the extension's dot on
    int digits = 0;      // 0: a one-frame sequence
    int firstNumber = 0;
    int frameCount = 0;
    int width = 0;
    int height = 0;
    std::string openError;
};

// Why the footage named by the file name cannot be opened as a sequence ("cannot open the file: No such
// file or directory", "not a PNG, TIFF or OpenEXR file name", ...); empty when it can.
std::string FootageOpenFailure(const std::string& name);

// Registers with the core the maker of ImageSequenceReaders, so that every shot whose footage the reader
// cache holds no reader for opens its file with one (marked with the name and linked to the global
// reader cache). Messages of footage that cannot be opened or frames that cannot be read go to errors,
// which must be safe from several threads. Call before the shots are loaded.
void RegisterImageSequenceReader(ImageSequenceReader::ErrorSink errors);
