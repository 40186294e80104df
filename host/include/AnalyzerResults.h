#pragma once

#include <atomic>
#include <cstdint>

#include "AnalyzerExport.h"
#include "AnalyzerTypes.h"
#include "Channel.h"
#include "Frame.h"
#include "FrameCode.h"

// Base of an analyzer's results: the store of frames the worker fills, and the texts and the
// export the host asks for.
//
// Threads (the tags are explained in Analyzer.h): the worker alone adds and commits frames. Any
// thread may read committed frames at any time, while the worker appends. The host calls the
// Make...Text slots one at a time per results object, and WriteExportFile one at a time too, but an
// export may run while a Make...Text call runs on another thread: the result strings belong to the
// Make...Text call, and an export must neither use them nor share other state with the text slots
// without a lock of its own.
class ANALYZER_EXPORT AnalyzerResults {
 public:
  struct Impl;  // the host library's own state, opaque to analyzers

  // [any thread] Made by the analyzer, commonly at the start of WorkerThread; the analyzer keeps
  // ownership.
  AnalyzerResults();
  // [any thread, once no host call uses the results] The host stops asking for texts and exports
  // of results once the analyzer's next run starts or the analyzer is destroyed.
  virtual ~AnalyzerResults();

  // [any thread, one text call at a time] The texts for the bubble drawn over `channel` for one
  // frame: ClearResultStrings(), then one AddResultString() per alternative, longest first.
  virtual void MakeBubbleText(uint64_t frame_index, Channel& channel, DisplayBase display_base) = 0;
  // [any thread, one export at a time, beside text calls] Writes the results to the file the user
  // chose (path in the platform's narrow encoding).
  virtual void WriteExportFile(const char* file, DisplayBase display_base,
                               uint32_t export_type_user_id) = 0;
  // [any thread, one text call at a time] The texts of one frame's row in the host's results
  // table.
  virtual void MakeFrameTableText(uint64_t frame_index, DisplayBase display_base) = 0;
  // [any thread, one text call at a time] The texts of one packet's and one transaction's row.
  virtual void MakePacketTableText(uint64_t packet_id, DisplayBase display_base) = 0;
  virtual void MakeTransactionTableText(uint64_t transaction_id, DisplayBase display_base) = 0;

  // [analysis thread] Appends a copy of frame and returns its index. It stays invisible to readers
  // until CommitResults(). The reserved bytes are not kept: a frame read back has them zero.
  uint64_t AddFrame(const Frame& frame) {
    if (block_left_ == 0) return AddFrameToNewBlock(frame);
    --block_left_;
    write_ = frame_code::EncodeFrame(write_, frame, last_);
    return added_++;
  }
  // [analysis thread] Publishes every frame added so far; one release store, never waits.
  void CommitResults() { committed_.store(added_, std::memory_order_release); }
  // [any thread] The number of committed frames.
  uint64_t GetNumFrames() const { return committed_.load(std::memory_order_acquire); }
  // [any thread] A copy of committed frame frame_index. Throws std::out_of_range for an index that
  // is not committed. Decodes at most one block of frames, only one frame when the thread's
  // previous call asked for the frame before, and none when it asked for this one.
  Frame GetFrame(uint64_t frame_index) const;

  // [any thread] Names a channel over which the host draws this analyzer's bubbles (commonly at
  // the start of WorkerThread).
  void AddChannelBubblesWillAppearOn(const Channel& channel);

  // [any thread, in a Make...Text call] Result strings of the current Make...Text call. Each
  // AddResultString() adds one alternative text: its non-null parts joined. Texts are copied.
  // Called from anywhere else (an export, the worker), they do nothing, and the first such call
  // on a results object is reported through the assertion handler.
  void ClearResultStrings();
  void AddResultString(const char* str1, const char* str2 = nullptr, const char* str3 = nullptr,
                       const char* str4 = nullptr, const char* str5 = nullptr,
                       const char* str6 = nullptr);

  // [any thread, in WriteExportFile] Called by WriteExportFile as it goes: passes progress on to
  // the host and returns true once the user has asked to cancel the export. Never waits.
  bool UpdateExportProgressAndCheckForCancel(uint64_t completed_frames, uint64_t total_frames);

  AnalyzerResults(const AnalyzerResults&) = delete;
  AnalyzerResults& operator=(const AnalyzerResults&) = delete;

 private:
  friend class HostAccess;  // the host side of the library; not part of the analyzer interface
  // [analysis thread] AddFrame() when the current block is full: starts the next one.
  uint64_t AddFrameToNewBlock(const Frame& frame);

  Impl* impl_;
  // Frames are encoded (FrameCode.h) into blocks in storage that never moves; the worker writes
  // the current block, and bytes once written are never written again. What the worker writes
  // at every frame has cache lines of its own: the threads that read frames and their texts
  // read the table of virtual functions and impl_ at every row, and a line they shared with the
  // worker's writes would travel between the cores at every frame.
  alignas(64) unsigned char* write_ = nullptr;
  uint32_t block_left_ = 0;  // frames the current block still takes
  Frame last_;               // the frame the next one is predicted from
  uint64_t added_ = 0;
  alignas(64) std::atomic<uint64_t> committed_{0};
};
