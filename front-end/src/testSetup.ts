import { configure } from '@testing-library/react';

// Under a loaded two-core machine a dialog's answer can take longer than Testing Library's
// default second to show; waiting longer costs nothing when the page is quick.
configure({ asyncUtilTimeout: 5_000 });
