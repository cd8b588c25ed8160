// The application version, asked for once when the component is first
// shown; none until it arrives, and none for good when the call fails.
import { useEffect, useState } from 'react';
import { appVersion } from '../bridge/commands';

export function useAppVersion(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let shown = true;
    appVersion().then(
      (v) => {
        if (shown && typeof v === 'string') setVersion(v);
      },
      () => undefined,
    );
    return () => {
      shown = false;
    };
  }, []);
  return version;
}
