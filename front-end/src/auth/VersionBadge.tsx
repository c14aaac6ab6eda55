import { useEffect, useState } from 'react';

import { getAppVersion } from '../bridge/app';

/** "Quillora v" and the program's version, once the shell has told it; nothing until then. */
export function VersionBadge() {
  const [version, setVersion] = useState<string | null>(null);

  useEffect(() => {
    let mounted = true;
    getAppVersion().then(
      (answer) => {
        if (mounted) setVersion(answer);
      },
      // Without the shell (the browser preview) there is no version to show, and nothing to say.
      () => undefined,
    );
    return () => {
      mounted = false;
    };
  }, []);

  if (version === null) return null;
  return (
    <span className="rounded-md border border-accent/30 bg-accent/10 px-2 py-1 font-mono text-[0.7rem] text-accent">
      Quillora v{version}
    </span>
  );
}
