import { configure } from '@testing-library/react';

// Under a loaded two-core machine a dialog's answer can take longer than Testing Library's
// default second to show; waiting longer costs nothing when the page is quick.
configure({ asyncUtilTimeout: 5_000 });

// jsdom lays nothing out and has no scrolling into view; the page calls it where an error line
// must be brought into sight.
Element.prototype.scrollIntoView ??= () => undefined;
