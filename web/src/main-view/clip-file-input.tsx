import { forwardRef } from 'react';

const VIDEO_FILE_INPUT_ID = 'video-file-input';

// The hidden file input behind "Choose a file"; it is emptied after each
// choice, so choosing the same file again loads it again.
export const ClipFileInput = forwardRef<HTMLInputElement, { onFile: (file: File | undefined) => void }>(
  function ClipFileInput({ onFile }, ref) {
    return (
      <input
        ref={ref}
        id={VIDEO_FILE_INPUT_ID}
        type="file"
        accept="video/*"
        className="hidden"
        onChange={(event) => {
          const input = event.currentTarget;
          const file = input.files?.[0];
          input.value = '';
          onFile(file);
        }}
      />
    );
  },
);
