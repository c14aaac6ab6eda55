export { changeLanguage, currentLanguage, onLanguageChange, setLanguageSilently, translate } from './engine';
export type { TranslateParams } from './engine';
export type { CatalogueKey } from './es';
