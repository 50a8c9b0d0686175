// How the upload records cross the bridge: replies are objects with every key
// in order; requests are read from an object with their keys or from an
// array of their fields in order.

#include <array>

#include "video_upload/video_upload.hpp"

namespace video_upload {

// Every key is written on each reply, in one fixed order.
void to_json(core::JsonWriter& w, const StreamUploadResponse& response) {
  w.begin_object();
  w.field("upload_id", response.upload_id);
  w.field("temp_file_path", response.temp_file_path);
  w.field("chunk_size", response.chunk_size);
  w.field("expected_chunks", response.expected_chunks);
  w.end_object();
}

// bytes_written is this chunk's size, while total_bytes_written is the running sum the session
// keeps.
void to_json(core::JsonWriter& w, const ChunkUploadResponse& response) {
  w.begin_object();
  w.field("upload_id", response.upload_id);
  w.field("chunk_index", response.chunk_index);
  w.field("bytes_written", response.bytes_written);
  w.field("total_bytes_written", response.total_bytes_written);
  w.field("is_complete", response.is_complete);
  w.field("file_path", response.file_path);
  w.end_object();
}

// chunk_received carries whatever the command put in: the chunk index after an upload, or the
// count of received chunks in a status reply.
void to_json(core::JsonWriter& w, const UploadResponse& response) {
  w.begin_object();
  w.field("upload_id", response.upload_id);
  w.field("chunk_received", response.chunk_received);
  w.field("total_chunks", response.total_chunks);
  w.field("is_complete", response.is_complete);
  w.field("file_path", response.file_path);
  w.end_object();
}

}  // namespace video_upload

namespace core::args {

Result<void> ValueReader<video_upload::ChunkUploadRequest>::read(const Value& v,
                                                                 video_upload::ChunkUploadRequest& out) {
  using video_upload::ChunkUploadRequest;
  // The table is built once, on first use. Its order is the order in which an array-form request
  // must list the fields: id, index, data, final flag.
  static const std::array<RecordField<ChunkUploadRequest>, 4> fields{
      field("upload_id", &ChunkUploadRequest::upload_id),
      field("chunk_index", &ChunkUploadRequest::chunk_index),
      field("chunk_data", &ChunkUploadRequest::chunk_data),
      field("is_final_chunk", &ChunkUploadRequest::is_final_chunk),
  };
  return read_record<ChunkUploadRequest>(v, "ChunkUploadRequest", fields, out);
}

Result<void> ValueReader<video_upload::UploadRequest>::read(const Value& v, video_upload::UploadRequest& out) {
  using video_upload::UploadRequest;
  // upload_id reads into an optional, so a missing id is not refused here; the chunk command
  // refuses it later.
  static const std::array<RecordField<UploadRequest>, 5> fields{
      field("filename", &UploadRequest::filename),       field("file_data", &UploadRequest::file_data),
      field("chunk_index", &UploadRequest::chunk_index), field("total_chunks", &UploadRequest::total_chunks),
      field("upload_id", &UploadRequest::upload_id),
  };
  return read_record<UploadRequest>(v, "UploadRequest", fields, out);
}

}  // namespace core::args
