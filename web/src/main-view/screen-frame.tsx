import type { ReactNode } from 'react';
import { ShieldCheck } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { LanguageSelect } from './language-select';
import { StepIndicator } from './step-indicator';

interface ScreenFrameProps {
  banner: ReactNode;
  currentStep: number;
  stage: ReactNode;
  stepCard: ReactNode;
  advanced: ReactNode;
}

// The one screen, outside in: the advertising strip, then a centred column with
// the header, the stage beside the current step's card, and the advanced section.
export function ScreenFrame({ banner, currentStep, stage, stepCard, advanced }: ScreenFrameProps) {
  const { t } = useTranslation();
  return (
    <div className="min-h-screen bg-background text-foreground">
      {banner}
      <div className="mx-auto flex max-w-6xl flex-col gap-5 px-4 py-6">
        <header className="flex flex-col gap-3 md:flex-row md:flex-wrap md:items-center md:justify-between">
          <div className="min-w-0">
            <h1 className="flex items-center gap-2 text-xl font-bold">
              <ShieldCheck className="h-5 w-5 text-primary" aria-hidden="true" />
              <span className="bg-gradient-primary bg-clip-text text-transparent">Quorvelle</span>
            </h1>
            <p className="max-w-md text-xs text-muted-foreground">{t('topbar.tagline')}</p>
          </div>
          <div className="flex flex-wrap items-center gap-3">
            <StepIndicator
              current={currentStep}
              steps={[t('stepper.golive'), t('stepper.record'), t('stepper.loop')]}
            />
            <LanguageSelect />
          </div>
        </header>
        <main className="grid items-start gap-5 md:grid-cols-[minmax(0,1fr)_22rem]">
          {stage}
          {stepCard}
        </main>
        <section className="mt-2">{advanced}</section>
      </div>
    </div>
  );
}
