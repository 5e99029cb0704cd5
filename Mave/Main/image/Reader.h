#pragma once
// The interface of shot footage readers (movies, image sequences, raw camera sequences, the disk
// frame cache, the placeholder of an empty shot). A reader is opened on one file, marked with that
// file's last-write time so that an idle reader can tell whether it is still valid, keeps one
// metadata dictionary per frame read from the footage's side file, and hands out one new image
// buffer per frame. Only one owner uses a reader at a time (the reader cache or the caller that took
// it); GetImage runs on several threads at once only when MultiThread() is nonzero.

#include <cstdint>

#include "Mave/Base/RString.h"
#include "Mave/Base/Tab.h"
#include "Rin/Message.h"

class ImgBuffer;
class MetaDict;
class ReaderCache;

// What a caller asks of GetImage.
struct ReaderControl {
    int alpha = 0;                 // nonzero: the alpha plane is wanted
    int sampleType = -1;           // -1 the footage's own, else a SampleType
    double rangeAdjustment = 0.0;  // the shot's range adjustment for float footage; 0 none
};

class Reader {
  public:
    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Nonzero when the footage opened.
    virtual int OpenFile(const RString& name) = 0;
    // Deletes the metadata rows.
    virtual ~Reader();
    // 1 while the marked file is unchanged: 0 without a mark; 1 for a placeholder whose base name
    // begins with "empty_shot_"; otherwise 1 exactly when the file opens and its last-write time
    // equals the mark time.
    virtual int VerifyMark();
    // Appends the rows of the side file of path (folder/name_meta.txt for folder/name.ext): a
    // first line of tab-separated column names, then one line of values per frame, where an empty
    // field keeps the value of the row above. Lines end at "\n", "\r" or "\r\n"; a line longer than
    // the line buffer is cut there. No side file, no rows.
    virtual void CheckForMetadataFile(const char* path);
    // Imports the row of frame (the last row for frames past the end) into image; nothing for a
    // null image or a frame without a row.
    virtual void AddAnyMetadata(ImgBuffer* image, int frame);
    virtual void SetWriteIndexOK(int ok);
    // Image width and height in pixels, frames per second, width over height, frame count.
    virtual int Wid() = 0;
    virtual int Hei() = 0;
    virtual double Rate() = 0;
    virtual double Aspect() = 0;
    virtual int Len() = 0;
    // The reader kind: 'b' disk cache, '0' placeholder, 'i' image sequence, 'n' raw camera
    // sequence; any other letter is a movie.
    virtual char Type() = 0;
    // Nonzero when GetImage may run on several threads at once. Here 0.
    virtual int MultiThread();
    virtual int Repair(HWND window, RString& message);
    // A new image of frame that the caller holds, or null.
    virtual ImgBuffer* GetImage(int frame, ReaderControl& request) = 0;
    virtual int GetFrameFlag(int frame);
    // The file holding frame (image sequences); here empty.
    virtual RString ImageName(int frame);
    // Suggested number of the first frame; here 0.
    virtual int SuggStart();

    // Ends the caller's use: back to the cache of the cache link, or deleted without one.
    void Release();
    // Marks the reader with name and, when the file opens and its last-write time can be read, that
    // time (else 0).
    void SetMark(const RString& name);

    ReaderCache* cacheLink = nullptr;
    RString markName;
    uint64_t markTime = 0;        // file time, 100-ns ticks since 1601
    Tab<MetaDict*> metadataRows;  // row i describes frame i
};
