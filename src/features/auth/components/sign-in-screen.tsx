import { useState } from 'react';
import { formatPhone } from '../phone';
import { AuthFrame } from './auth-frame';
import { CodeStep } from './code-step';
import { PhoneStep } from './phone-step';

type Step = { kind: 'phone'; text: string; error?: string } | { kind: 'code'; number: string };

/** The phone step, then the code step for the chosen number. */
export function SignInScreen() {
  const [step, setStep] = useState<Step>({ kind: 'phone', text: '' });
  return (
    <AuthFrame cardLabel="ورود یا ثبتنام">
      {step.kind === 'phone' ? (
        <PhoneStep
          key="phone"
          initialText={step.text}
          initialError={step.error}
          onCodeSent={(number) => setStep({ kind: 'code', number })}
        />
      ) : (
        <CodeStep
          key="code"
          number={step.number}
          onBack={(error) => setStep({ kind: 'phone', text: formatPhone(step.number), error })}
        />
      )}
    </AuthFrame>
  );
}
