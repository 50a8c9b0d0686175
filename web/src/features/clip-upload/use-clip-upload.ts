import { useCallback, useState } from 'react';
import { formatClock, formatRounded } from '@/lib/format';
import type { VideoInfo } from '@/lib/types';
import { errorMessage, notice, type Notice } from '@/lib/notice';

// A load failure that is not the native side's answer, so a retry may mend it.
export class RetryableLoadError extends Error {}

export function isUnsupportedFormat(message: string): boolean {
  return /unsupported[\s\S]*format/i.test(message);
}

export function loadNotice(error: unknown): Notice {
  if (error instanceof RetryableLoadError) return { key: 'errors.uploadFailed' };
  return isUnsupportedFormat(errorMessage(error))
    ? { key: 'errors.unsupportedFormat' }
    : notice('errors.loadFailed', error);
}

// The clip the loop plays: its upload, progress and failure.
export function useClipUpload() {
  const [videoInfo, setVideoInfo] = useState<VideoInfo | null>(null);
  const [isUploading, setIsUploading] = useState(false);
  const [progress, setProgress] = useState(0);
  const [error, setError] = useState<Notice | null>(null);

  // True once the clip is loaded and `then` has run, still inside the upload.
  const upload = useCallback(async (file: File | null | undefined, then: () => Promise<void>): Promise<boolean> => {
    if (!file || !file.type.startsWith('video/')) {
      console.log('Invalid file selected or no file selected');
      return false;
    }
    console.log('File selected:', file.name, 'Size:', file.size, 'Type:', file.type);
    setIsUploading(true);
    setProgress(0);
    setError(null);
    try {
      // A failed fetch of the upload client is the one load failure a retry
      // can mend; every other one carries the native side's reason.
      const { uploadVideoFileStream } = await import('./stream-upload').catch((failure: unknown) => {
        throw new RetryableLoadError(errorMessage(failure));
      });
      console.log('Starting video upload...');
      const info = await uploadVideoFileStream(file, (report) => {
        console.log('Upload progress:', `${report.progress}%`);
        setProgress(report.progress);
      });
      console.log('Video uploaded successfully:', info);
      setVideoInfo(info);
      console.log('Video metadata updated:', {
        name: info.filename,
        duration: formatClock(info.duration),
        resolution: `${info.width}x${info.height}`,
        fps: `${formatRounded(info.fps)}fps`,
      });
      setError(null);
      await then();
      return true;
    } catch (failure) {
      console.error('Error uploading video:', failure);
      setError(loadNotice(failure));
      setVideoInfo(null);
      return false;
    } finally {
      setIsUploading(false);
      setProgress(100);
    }
  }, []);

  return { videoInfo, isUploading, progress, error, upload };
}
