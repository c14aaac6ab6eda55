export {
  SPOTLIGHT_FOCUS_DELAY_MS,
  SPOTLIGHT_MAX_ROWS,
  SpotlightWindowRoot,
  spotlightItemIcon,
  spotlightRows,
  type SpotlightWindowRootProps,
} from './SpotlightWindowRoot';
