import { useEffect, useState } from 'react';

// Whole seconds since the recording started; back to 0 for the next one.
export function useRecordingClock(isRecording: boolean): number {
  const [seconds, setSeconds] = useState(0);
  useEffect(() => {
    if (!isRecording) return undefined;
    setSeconds(0);
    const timer = setInterval(() => setSeconds((value) => value + 1), 1000);
    return () => clearInterval(timer);
  }, [isRecording]);
  return seconds;
}
