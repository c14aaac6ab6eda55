import { Fragment, type ReactElement, type ReactNode } from 'react';

import { type CatalogueKey, translateParts } from '../i18n';

export interface TranslatedTextProps {
  textKey: CatalogueKey;
  /**
   * The values of the sentence's placeholders: names and other texts the user typed, or such a
   * text already drawn (a credential's name with its direction marks).
   */
  names: Readonly<Record<string, ReactNode>>;
}

/**
 * A catalogue sentence that quotes what the user typed, each value in a `<bdi>` of its own: a
 * right-to-left override in a credential's or folder's name stays inside the name instead of
 * reordering the words after it, and a right-to-left name keeps its own direction.
 */
export function TranslatedText({ textKey, names }: TranslatedTextProps) {
  const isolated: Record<string, ReactElement> = {};
  for (const [name, value] of Object.entries(names)) isolated[name] = <bdi>{value}</bdi>;
  return (
    <>
      {translateParts(textKey, isolated).map((part, index) => (
        <Fragment key={index}>{part}</Fragment>
      ))}
    </>
  );
}
